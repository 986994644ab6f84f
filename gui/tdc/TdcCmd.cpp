#include "tdc/TdcCmd.h"

// Out of line, so that each command's virtual table is emitted here alone.
void TdcCmdCmosBlobSet::accept(iTdcCmdAcceptor& acceptor) const { acceptor.on_cmos_blob_set(*this); }

void TdcCmdCmosROISet::accept(iTdcCmdAcceptor& acceptor) const { acceptor.on_cmos_roi_set(*this); }
