#pragma once
// Image data as the argument of signals and in QVariant: between a pipe's
// or a frame source's thread and the windows.

#include "image/Data.h"

#include <QMetaType>

Q_DECLARE_METATYPE(pData)
Q_DECLARE_METATYPE(DataView)

// Registers "DataView" with the meta-type system (once; any thread).
void register_data_view_meta_type();
