// strprintf is header-only; this unit keeps the util layer a real library until its other sources land.
#include <util/strprintf.h>
