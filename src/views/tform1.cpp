#include "views/tform1.h"

#include "common/guard.h"
#include "common/prompts.h"
#include "views/facefont.h"
#include "views/printing.h"
#include "views/screenfit.h"
#include "views/tprintdib.h"
#include "views/widgetfactory.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTableWidget>

#include <algorithm>
#include <vector>

namespace {

QStringList headerTexts() {
    QStringList texts{QStringLiteral("Nom"), QStringLiteral("Prenom")};
    for (int k = 1; k <= 17; ++k)
        texts << QStringLiteral("C%1").arg(k);
    texts << QStringLiteral("Note");
    for (int k = 1; k <= 46; ++k)
        texts << QStringLiteral("Q%1").arg(k);
    return texts;
}

// The grid of the contents window. Its first two columns, the student's names, are repeated by a
// view of the same cells laid over its left edge, which stays in place while the other columns
// scroll sideways under it; row 0, the header line, is the fixed header of both.
class ContentsGrid : public QTableWidget {
public:
    static constexpr int frozenColumns = 2;

    ContentsGrid(int rows, int columns, QWidget* parent) : QTableWidget(rows, columns, parent) {
        setHorizontalScrollMode(ScrollPerPixel);
        setWordWrap(false);
        frozen_ = new QTableView(this);
        frozen_->setObjectName(QStringLiteral("StringGrid1Names"));
        frozen_->setAccessibleName(QStringLiteral("Noms des élèves"));
        frozen_->setModel(model());
        frozen_->setSelectionModel(selectionModel());
        frozen_->setFocusPolicy(Qt::NoFocus);
        frozen_->verticalHeader()->hide();
        frozen_->horizontalHeader()->setSectionsClickable(false);
        frozen_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        frozen_->setWordWrap(false);
        // A thin frame on its right side marks where the scrolling columns pass under it.
        frozen_->setFrameShape(QFrame::NoFrame);
        frozen_->setStyleSheet(QStringLiteral("QTableView { border-right: 1px solid palette(mid); }"));
        viewport()->stackUnder(frozen_);
        for (int c = frozenColumns; c < columns; ++c)
            frozen_->setColumnHidden(c, true);
        connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
            if (column < frozenColumns) {
                frozen_->setColumnWidth(column, size);
                placeFrozen();
            }
        });
        connect(verticalHeader(), &QHeaderView::sectionResized, this,
                [this](int row, int, int size) { frozen_->setRowHeight(row, size); });
        connect(frozen_->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
                &QAbstractSlider::setValue);
        connect(verticalScrollBar(), &QAbstractSlider::valueChanged, frozen_->verticalScrollBar(),
                &QAbstractSlider::setValue);
        for (int c = 0; c < frozenColumns; ++c)
            frozen_->setColumnWidth(c, columnWidth(c));
        placeFrozen();
    }

    // Edits and selections go through the grid; the laid-over view follows its settings.
    void followSettings() {
        frozen_->setEditTriggers(editTriggers());
        frozen_->setSelectionMode(selectionMode());
        frozen_->setShowGrid(showGrid());
        frozen_->horizontalHeader()->setDefaultSectionSize(horizontalHeader()->defaultSectionSize());
        for (int r = 0; r < rowCount(); ++r)
            frozen_->setRowHidden(r, isRowHidden(r));
    }

    // A cell of the scrolling columns is brought out from under the names.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override {
        const int sideways = horizontalScrollBar()->value();
        QTableWidget::scrollTo(index, hint);
        if (index.column() < frozenColumns) {
            horizontalScrollBar()->setValue(sideways);
            return;
        }
        const int hidden = frozenWidth() - visualRect(index).left();
        if (hidden > 0)
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() - hidden);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QTableWidget::resizeEvent(event);
        placeFrozen();
    }
    bool viewportEvent(QEvent* event) override {
        // The viewport shrinks when a scroll bar appears: the names follow its height.
        if (event->type() == QEvent::Resize)
            placeFrozen();
        return QTableWidget::viewportEvent(event);
    }
    void updateGeometries() override {
        QTableWidget::updateGeometries();
        placeFrozen();
    }

private:
    int frozenWidth() const {
        int width = 0;
        for (int c = 0; c < frozenColumns; ++c)
            width += columnWidth(c);
        return width;
    }
    void placeFrozen() {
        if (!frozen_)
            return;
        frozen_->setGeometry(frameWidth(), frameWidth(), frozenWidth() + 1,
                             viewport()->height() + horizontalHeader()->height());
    }

    QTableView* frozen_ = nullptr;
};

void setCell(QTableWidget* grid, int row, int column, const QString& text) {
    if (QTableWidgetItem* item = grid->item(row, column))
        item->setText(text);
    else
        grid->setItem(row, column, new QTableWidgetItem(text));
}

} // namespace

TForm1::TForm1(Prompts& prompts, QWidget* parent) : QWidget(parent, Qt::Window), prompts_(prompts) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Contenu de la base de donnée"));
    setFont(faceFont());
    setFixedSize(780, 500);

    Label1 = namedLabel(this, QStringLiteral("Label1"), {280, 8});

    auto* grid = new ContentsGrid(gridRows, gridColumns, this);
    StringGrid1 = namedAt<QTableWidget>(grid, QStringLiteral("StringGrid1"), {32, 40, 737, 369});
    spoken(StringGrid1, QStringLiteral("Notes des élèves enregistrées"));
    StringGrid1->verticalHeader()->hide();
    StringGrid1->horizontalHeader()->setDefaultSectionSize(40);
    StringGrid1->horizontalHeader()->setSectionsClickable(false);
    StringGrid1->setShowGrid(true);
    StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    StringGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                                 QAbstractItemView::AnyKeyPressed);
    // Row 0 is the header line, written once and not editable. It is the grid's fixed row: the
    // horizontal header shows its texts and stays in place while the data rows scroll under it,
    // and the row itself is hidden, so that row r still holds the r-th student.
    const QStringList header = headerTexts();
    for (int c = 0; c < gridColumns; ++c) {
        auto* item = new QTableWidgetItem(header[c]);
        item->setFlags(Qt::ItemIsEnabled);
        StringGrid1->setItem(0, c, item);
    }
    StringGrid1->setHorizontalHeaderLabels(header);
    StringGrid1->setRowHidden(0, true);
    grid->followSettings();
    fitcolumns();

    Button1 =
        pushButton(this, QStringLiteral("Button1"), QStringLiteral("Imprimez feuille"), {608, 448, 105, 25});
    connect(Button1, &QPushButton::clicked, this,
            [this] { showingFailures(prompts_, [this] { impression(); }); });
    Button2 = pushButton(this, QStringLiteral("Button2"), QStringLiteral("Imprimer la liste de la classe…"),
                         {410, 448, 190, 25});
    connect(Button2, &QPushButton::clicked, this,
            [this] { showingFailures(prompts_, [this] { imprimerliste(); }); });

    printDIB = new TPrintDIB(this);
    // A screen too small for the window: it fits the screen and its content scrolls.
    ScreenFit::around(*this);
}

void TForm1::remplirtableau(const QList<QStringList>& rows) {
    // The data rows as they end up: the result's rows over empty cells, at least the 40 rows the
    // window starts with. Each cell is then written once, since every change of a cell costs the
    // grid a change notice.
    std::vector<QStringList> texts;
    texts.reserve(static_cast<std::size_t>(std::max<qsizetype>(rows.size(), gridRows - 1)));
    for (const QStringList& row : rows) {
        QStringList line(gridColumns);
        for (qsizetype k = 0; k < row.size() && k < gridColumns; ++k)
            line[k] = row[k];
        texts.push_back(std::move(line));
    }
    while (texts.size() < static_cast<std::size_t>(gridRows - 1))
        texts.emplace_back(gridColumns);
    // The grid grows to every row of the result and goes back to its 40 data rows after a larger
    // table.
    StringGrid1->setRowCount(static_cast<int>(texts.size()) + 1);
    for (int r = 1; r < StringGrid1->rowCount(); ++r)
        for (int c = 0; c < gridColumns; ++c)
            setCell(StringGrid1, r, c, texts[static_cast<std::size_t>(r - 1)][c]);
    fitcolumns();
}

void TForm1::fitcolumns() {
    // Every column as wide as its header and its longest text, every row of the grid counted
    // (not only those in view), and never narrower than the default 40 pixels. The cells are plain
    // texts in the grid's font, so the widest text of a column is found by measuring the texts, and
    // only its cell is asked for its size with the style's padding.
    QTableWidget* grid = StringGrid1;
    QHeaderView* header = grid->horizontalHeader();
    const int line = grid->showGrid() ? 1 : 0;
    const QFontMetrics metrics(grid->font());
    for (int c = 0; c < gridColumns; ++c) {
        int width = std::max(header->defaultSectionSize(), header->sectionSizeHint(c));
        int widestText = 0;
        int widestRow = 0;
        for (int r = 1; r < grid->rowCount(); ++r)
            if (const QTableWidgetItem* item = grid->item(r, c); item && !item->text().isEmpty())
                if (const int advance = metrics.horizontalAdvance(item->text()); advance > widestText) {
                    widestText = advance;
                    widestRow = r;
                }
        if (widestRow > 0)
            width =
                std::max(width, grid->sizeHintForIndex(grid->model()->index(widestRow, c)).width() + line);
        if (grid->columnWidth(c) != width)
            grid->setColumnWidth(c, width);
    }
}

void TForm1::afficherintitule(const QString& activity) {
    Label1->setText(QStringLiteral("l'intitulé du tp est ") + activity);
    Label1->adjustSize();
}

void TForm1::impression() {
    // The whole window as its layout has it, whatever part of it a small screen shows: the page
    // that holds the controls.
    printwindowimage(prompts_, *printDIB, *StringGrid1->parentWidget());
}

void TForm1::imprimerliste() {
    // The rows of the table: up to the last one holding a text, the empty rows the grid keeps below
    // a small class left out.
    qsizetype last = 0;
    QList<QStringList> rows;
    for (int r = 1; r < StringGrid1->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < gridColumns; ++c) {
            const QTableWidgetItem* item = StringGrid1->item(r, c);
            row << (item ? item->text() : QString());
            if (!row.constLast().isEmpty())
                last = r;
        }
        rows << row;
    }
    rows.resize(last);
    const QString title = Label1->text().isEmpty() ? QStringLiteral("Liste de la classe") : Label1->text();
    const QStringList header = headerTexts();
    printclasslist(prompts_, title, header, rows, ContentsGrid::frozenColumns,
                   static_cast<int>(header.indexOf(QStringLiteral("Note"))));
}
