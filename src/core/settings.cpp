/*
 * Defines the one settings record; its fields start at zero.
 */
#include "core/settings.h"

CSettings g_Settings;
