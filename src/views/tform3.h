#pragma once

#include <QWidget>

// The statistics window: bar charts per question and per skill row. Created hidden at start-up and
// shown by the main window's "statistiques" command.
class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);
};
