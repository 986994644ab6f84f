#pragma once
// What a start script may ask of the camera page. The program links the page
// to it, so that the script side never includes the camera's folder.

#include <QString>

class iScriptCamera {
public:
    virtual ~iScriptCamera() = default;
    // Applied now with a device, else kept until the next connection.
    virtual void set_camera_params(const QString& serialized) = 0;
    virtual void set_blob_mode(bool enabled) = 0;
};
