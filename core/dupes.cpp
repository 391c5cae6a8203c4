#include "core/dupes.h"
