#pragma once

#include <QGroupBox>
#include <QLCDNumber>
#include <QSlider>
#include <QWidget>

class QButtonGroup;
class QToolButton;

// Seven-segment display of a real value: two decimals and a segment dot.
class SevenSegmentAnalog : public QLCDNumber {
    Q_OBJECT
public:
    explicit SevenSegmentAnalog(QWidget* parent = nullptr);
    void setValue(double value);
    double realValue() const { return value_; }
    // The digits as the display shows them: the value with two decimals.
    QString text() const { return text_; }
    // What the display shows, for a screen reader: its accessible name is then "<what> : <value>",
    // the value in the user's number format (« Note finale : 12,50 »), kept up to date.
    void setSpokenAs(const QString& what);

private:
    void speak();
    double value_ = 0;
    QString text_;
    QString spokenAs_;
};

// Seven-segment display of a two-digit integer.
class SevenSegmentInteger : public QLCDNumber {
    Q_OBJECT
public:
    explicit SevenSegmentInteger(QWidget* parent = nullptr);
    void setValue(int value);
    int intValue() const { return value_; }
    // As SevenSegmentAnalog::setSpokenAs, the value as a whole number.
    void setSpokenAs(const QString& what);

private:
    void speak();
    int value_ = 0;
    QString spokenAs_;
};

// Horizontal slider whose position is a real number from 0 to 100. The underlying QSlider counts
// tenths, so the user moves it by 0.1 with the mouse, 1 with the arrow keys and with each notch of
// the mouse wheel, and 10 with the page keys; a position set by code is kept exactly as given.
class RealSlider : public QSlider {
    Q_OBJECT
public:
    explicit RealSlider(QWidget* parent = nullptr);
    double position() const { return position_; }
    void setPosition(double position);

signals:
    // The position changed, whether by the user or by code.
    void positionChanged(double position);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    double position_ = 0;
    bool settingByCode_ = false;
    int wheelDelta_ = 0; // eighths of a degree turned and not yet a whole notch
};

// Two small arrow buttons with separate click signals.
class UpDownPair : public QWidget {
    Q_OBJECT
public:
    explicit UpDownPair(QWidget* parent = nullptr);
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

signals:
    void upClick();
    void downClick();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* up_;
    QToolButton* down_;
};

// Diamond-shaped indicator lamp, on or off.
class DiamondLamp : public QWidget {
    Q_OBJECT
public:
    explicit DiamondLamp(QWidget* parent = nullptr);
    bool isActive() const { return active_; }
    void setActive(bool active);
    // The lamp's accessible name when it is on and when it is off, kept up to date.
    void setSpokenAs(const QString& on, const QString& off);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool active_ = false;
    QString spokenOn_;
    QString spokenOff_;
};

// A level group: "TA", "PA", "NA" side by side, ids 0, 1, 2; "PA" chosen at start. Nothing clears
// the choice, so a group always holds one of its three.
class LevelGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit LevelGroup(QWidget* parent = nullptr);
    int itemIndex() const;
    void setItemIndex(int index);
    QButtonGroup* buttons() const { return buttons_; }

private:
    QButtonGroup* buttons_;
};
