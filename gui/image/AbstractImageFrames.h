#pragma once
// A stack of equally sized 2-D frames that a frame window steps through.
// The selected frame arrives through dataChanged.

#include "image/DataMetaTypes.h"

#include <QObject>
#include <QSize>

class AbstractImageFrames : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AbstractImageFrames() override = default;

    virtual QSize frameSize() = 0;
    virtual int nrFrames() = 0;

public slots:
    // The source answers with dataChanged.
    virtual void setSelectedFrame(int index) = 0;

signals:
    void sizeChanged(QSize size);
    void nrFramesChanged(int count);
    void dataChanged(DataView view);
};
