/*
 * Gives a default-made StatData a block of its own, all zeros.
 */
#include "tdc/HEvent.h"

StatData::StatData() : d_(new Block) {}
