/*
 * Small display and input widgets for the sheet: seven-segment readouts of a real or whole value,
 * a slider holding a real position from 0 to 100, a pair of arrow buttons, a painted diamond lamp
 * and a group of three level choices. The readouts and the lamp store their state first and then
 * refresh both what is drawn and the accessible name, so a screen reader follows every change once
 * a spoken name is set. The slider keeps its exact real position beside the tenths its QSlider
 * counts.
 */
#include "app/instruments.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPolygon>
#include <QRadioButton>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

SevenSegmentAnalog::SevenSegmentAnalog(QWidget* parent) : QLCDNumber(parent) {
    setDigitCount(6);
    setSegmentStyle(QLCDNumber::Filled);
    setSmallDecimalPoint(true);
    setValue(0);
}

// The digits use QString::number, which always writes a point (12.5 gives "12.50"), while speak()
// writes the value in the user's locale ("12,50" in French).
void SevenSegmentAnalog::setValue(double value) {
    value_ = value;
    text_ = QString::number(value, 'f', 2);
    display(text_);
    speak();
}

void SevenSegmentAnalog::setSpokenAs(const QString& what) {
    spokenAs_ = what;
    speak();
}

// Until setSpokenAs gives a name, the accessible name is left as it is.
void SevenSegmentAnalog::speak() {
    if (!spokenAs_.isEmpty())
        setAccessibleName(spokenAs_ + QStringLiteral(" : ") + QLocale().toString(value_, 'f', 2));
}

SevenSegmentInteger::SevenSegmentInteger(QWidget* parent) : QLCDNumber(parent) {
    setDigitCount(3);
    setSegmentStyle(QLCDNumber::Filled);
    setValue(0);
}

void SevenSegmentInteger::setValue(int value) {
    value_ = value;
    display(value);
    speak();
}

void SevenSegmentInteger::setSpokenAs(const QString& what) {
    spokenAs_ = what;
    speak();
}

void SevenSegmentInteger::speak() {
    if (!spokenAs_.isEmpty())
        setAccessibleName(spokenAs_ + QStringLiteral(" : ") + QLocale().toString(value_));
}

RealSlider::RealSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, 1000);
    setSingleStep(10);
    setPageStep(100);
    // The slider's value is in tenths: 125 becomes position 12.5.
    connect(this, &QSlider::valueChanged, this, [this](int tenths) {
        // setPosition emits its own unrounded position; without this guard a position of 12.34
        // would first be reported, and stored, as 12.3.
        if (settingByCode_)
            return;
        position_ = tenths / 10.0;
        emit positionChanged(position_);
    });
}

void RealSlider::setPosition(double position) {
    // The slider shows the nearest tenth (12.34 shows 123) while position_ keeps 12.34.
    position_ = std::clamp(position, 0.0, 100.0);
    settingByCode_ = true;
    setValue(static_cast<int>(std::lround(position_ * 10)));
    settingByCode_ = false;
    emit positionChanged(position_);
}

void RealSlider::wheelEvent(QWheelEvent* event) {
    // One notch (120 eighths of a degree) moves one position, whatever the desktop's number of
    // lines per notch; a finer wheel or a touchpad adds up its parts of a notch.
    const QPoint angle = event->angleDelta();
    // The larger axis wins; a horizontal turn counts with its sign reversed.
    int delta = qAbs(angle.x()) > qAbs(angle.y()) ? -angle.x() : angle.y();
    if (event->inverted())
        delta = -delta;
    if (delta == 0) {
        event->ignore();
        return;
    }
    wheelDelta_ += delta;
    // Integer division keeps the remainder for later: three events of 40 make one notch and leave
    // 0; -200 makes -1 notch and leaves -80. A notch adds singleStep, 10 tenths, through setValue,
    // so valueChanged reports it as a user move.
    const int notches = wheelDelta_ / QWheelEvent::DefaultDeltasPerStep;
    wheelDelta_ -= notches * QWheelEvent::DefaultDeltasPerStep;
    if (notches != 0)
        setValue(value() + notches * singleStep());
    event->accept();
}

UpDownPair::UpDownPair(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    up_->setObjectName("up");
    down_->setObjectName("down");
    connect(up_, &QToolButton::clicked, this, &UpDownPair::upClick);
    connect(down_, &QToolButton::clicked, this, &UpDownPair::downClick);
}

void UpDownPair::resizeEvent(QResizeEvent*) {
    // An odd height gives the extra pixel to the lower button: 21 splits into 10 and 11.
    const int half = height() / 2;
    up_->setGeometry(0, 0, width(), half);
    down_->setGeometry(0, half, width(), height() - half);
}

DiamondLamp::DiamondLamp(QWidget* parent) : QWidget(parent) {}

void DiamondLamp::setActive(bool active) {
    active_ = active;
    update();
    if (!spokenOn_.isEmpty())
        setAccessibleName(active_ ? spokenOn_ : spokenOff_);
}

void DiamondLamp::setSpokenAs(const QString& on, const QString& off) {
    spokenOn_ = on;
    spokenOff_ = off;
    setActive(active_);
}

void DiamondLamp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // One less than the size keeps the outline's right and bottom points inside the widget.
    const int w = width() - 1, h = height() - 1;
    const QPolygon diamond({QPoint(w / 2, 0), QPoint(w, h / 2), QPoint(w / 2, h), QPoint(0, h / 2)});
    painter.setPen(QPen(Qt::darkGray, 1));
    painter.setBrush(active_ ? QColor(0, 230, 0) : QColor(0, 70, 0));
    painter.drawPolygon(diamond);
}

LevelGroup::LevelGroup(QWidget* parent) : QGroupBox(parent), buttons_(new QButtonGroup(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 0, 0, 0);
    row->setSpacing(0);
    setFlat(true);
    setStyleSheet(QStringLiteral("QRadioButton { spacing: 1px; }"));
    const char* codes[] = {"TA", "PA", "NA"};
    // Each button's id is its index in codes, so the setItemIndex(1) below chooses "PA".
    for (int id = 0; id < 3; ++id) {
        auto* choice = new QRadioButton(QString::fromLatin1(codes[id]), this);
        choice->setObjectName(QString::fromLatin1(codes[id]));
        buttons_->addButton(choice, id);
        row->addWidget(choice);
    }
    buttons_->setExclusive(true);
    setItemIndex(1);
}

int LevelGroup::itemIndex() const {
    return buttons_->checkedId();
}

void LevelGroup::setItemIndex(int index) {
    // An index with no button, such as -1 or 3, leaves the current choice unchanged.
    if (auto* choice = buttons_->button(index))
        choice->setChecked(true);
}
