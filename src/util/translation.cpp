#include <util/translation.h>

// Constant-initialised to null, before any dynamic initialisation that might set it.
TranslationFunction G_TRANSLATION_FUN = nullptr;
