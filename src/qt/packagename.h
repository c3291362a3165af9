#ifndef ZELNO_QT_PACKAGENAME_H
#define ZELNO_QT_PACKAGENAME_H

/** The product name the windows show in titles and texts (never translated). */
inline constexpr const char* PACKAGE_NAME = "Zelno Core";

#endif // ZELNO_QT_PACKAGENAME_H
