#pragma once
// What a start script may ask of the window that runs it. The main window
// implements it, so that the script side never includes the window.

#include "image/PipeImage2d.h"

class iScriptHost {
public:
    virtual ~iScriptHost() = default;
    // A connect still running reads false.
    virtual bool is_connected() const = 0;
    // Connects or disconnects unless the device already is as wanted.
    virtual void set_connected(bool want) = 0;
    // Opens an image window over the record.
    virtual void so_new_img2d(PipeImage2dParamsPOD pod) = 0;
    // One measurement, or one after another until stopped.
    virtual void try_to_start() = 0;
    virtual void try_to_start_n() = 0;
};
