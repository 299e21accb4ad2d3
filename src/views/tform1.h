#pragma once

#include <QWidget>

// The database contents window: the whole activity table as a grid. Created hidden at start-up and
// shown by the main window's "Donnée" command.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
};
