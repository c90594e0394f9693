#pragma once

#include <QMainWindow>

class TTolvane : public QMainWindow {
    Q_OBJECT

public:
    explicit TTolvane(QWidget *parent = nullptr);
};
