#pragma once
// The camera page as a start script reaches it.

#include "script/iScriptCamera.h"

class PanelCamera;

class ScriptCameraLink : public iScriptCamera {
public:
    // The panel is not owned.
    explicit ScriptCameraLink(PanelCamera& panel) : panel_(panel) {}

    void set_camera_params(const QString& serialized) override;
    void set_blob_mode(bool enabled) override;

private:
    PanelCamera& panel_;
};
