#pragma once
// Stands in for an image pipe thread: the window listens to these two
// signals only; the test emits them on the GUI thread.

#include "image/DataMetaTypes.h"

#include <QObject>

class FakePipe : public QObject {
    Q_OBJECT
signals:
    void new_image(pData image);
    void closed();
};
