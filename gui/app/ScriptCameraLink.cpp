/*
 * Forwards a script's camera requests unchanged to the panel, which must outlive this object.
 */
#include "app/ScriptCameraLink.h"

#include "camera/PanelCamera.h"

void ScriptCameraLink::set_camera_params(const QString& serialized) { panel_.set_camera_params(serialized); }

void ScriptCameraLink::set_blob_mode(bool enabled) { panel_.set_blob_mode(enabled); }
