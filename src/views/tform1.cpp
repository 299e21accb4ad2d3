#include "views/tform1.h"

#include "common/guard.h"
#include "common/prompts.h"
#include "views/facefont.h"
#include "views/printing.h"
#include "views/tprintdib.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <mysql.h>

#include <algorithm>
#include <vector>

namespace {

template <class W> W* named(W* widget, const QString& name) {
    widget->setObjectName(name);
    widget->setAccessibleDescription(name);
    return widget;
}

QStringList headerTexts() {
    QStringList texts{QStringLiteral("Nom"), QStringLiteral("Prenom")};
    for (int k = 1; k <= 17; ++k)
        texts << QStringLiteral("C%1").arg(k);
    texts << QStringLiteral("Note");
    for (int k = 1; k <= 46; ++k)
        texts << QStringLiteral("Q%1").arg(k);
    return texts;
}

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

    Label1 = named(new QLabel(this), QStringLiteral("Label1"));
    Label1->move(280, 8);

    StringGrid1 = named(new QTableWidget(gridRows, gridColumns, this), QStringLiteral("StringGrid1"));
    StringGrid1->setGeometry(32, 40, 737, 369);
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

    Button1 = named(new QPushButton(QStringLiteral("Imprimez feuille"), this), QStringLiteral("Button1"));
    Button1->setGeometry(608, 448, 105, 25);
    connect(Button1, &QPushButton::clicked, this,
            [this] { showingFailures(prompts_, [this] { impression(); }); });

    printDIB = new TPrintDIB(this);
}

void TForm1::remplirtableau(st_mysql_res* result) {
    if (!result)
        return;
    // The result is released however the copy ends.
    struct Release {
        MYSQL_RES* result;
        ~Release() { mysql_free_result(result); }
    } release{result};
    // The data rows as they end up: the result's rows over empty cells, at least the 40 rows the
    // window starts with. Each cell is then written once, since every change of a cell costs the
    // grid a change notice.
    const my_ulonglong rows = mysql_num_rows(result);
    std::vector<QStringList> texts;
    texts.reserve(static_cast<std::size_t>(std::max<my_ulonglong>(rows, gridRows - 1)));
    for (my_ulonglong j = 0; j < rows; ++j) {
        MYSQL_ROW row = mysql_fetch_row(result);
        if (!row)
            break;
        QStringList line(gridColumns);
        const unsigned long* lengths = mysql_fetch_lengths(result);
        const unsigned int fields = mysql_num_fields(result);
        for (unsigned int k = 0; k < fields && k < static_cast<unsigned int>(gridColumns); ++k)
            if (row[k])
                line[k] = QString::fromUtf8(row[k], static_cast<qsizetype>(lengths[k]));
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
}

void TForm1::afficherintitule(const QString& activity) {
    Label1->setText(QStringLiteral("l'intitulé du tp est ") + activity);
    Label1->adjustSize();
}

void TForm1::impression() {
    printwindowimage(prompts_, *printDIB, *this);
}
