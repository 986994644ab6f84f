/*
 * A default-constructed StatData allocates a Block, so d_ starts out set.
 */
#include "app/HEvent.h"

StatData::StatData() : d_(new Block) {}
