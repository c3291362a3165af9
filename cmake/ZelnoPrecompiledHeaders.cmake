# Precompiled headers. Most of a unit's compile time goes to parsing the same
# outside headers (the standard library, Boost, fmt, UniValue, GoogleTest, Qt);
# each big target parses the ones nearly all of its units include once, through
# CMake's own support. Only outside headers go in: a change to the project's own
# headers rebuilds no more than before, and every unit still includes what it
# uses (lint.clang_syntax checks each unit without them). Configure with
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON to build without them.
#
# ccache caches the header and the units that use it once its sloppiness allows
# for precompiled headers (pch_defines,time_macros, and the header's own mtime:
# the launcher in CMakeLists.txt and scripts/build.sh set it).

set(ZELNO_PCH_STD
  <algorithm> <array> <atomic> <cassert> <chrono> <condition_variable> <cstddef>
  <cstdint> <cstdio> <cstdlib> <cstring> <deque> <exception> <filesystem> <fstream>
  <functional> <ios> <iterator> <limits> <list> <map> <memory> <mutex> <optional>
  <set> <sstream> <stdexcept> <string> <string_view> <thread> <tuple> <type_traits>
  <unordered_map> <unordered_set> <utility> <variant> <vector>)
# What the utility layer's headers bring to every layer above it (fs.h,
# util/strprintf.h, interfaces/handler.h, node/ui_interface.h).
set(ZELNO_PCH_UTIL ${ZELNO_PCH_STD}
  <boost/filesystem.hpp> <boost/signals2/connection.hpp> <boost/signals2/signal.hpp>
  <fmt/format.h> <fmt/printf.h> <univalue.h>)
# The memory pool's indexes, from the node layer up.
set(ZELNO_PCH_NODE ${ZELNO_PCH_UTIL}
  <boost/multi_index_container.hpp> <boost/multi_index/hashed_index.hpp>
  <boost/multi_index/identity.hpp> <boost/multi_index/ordered_index.hpp>
  <boost/multi_index/sequenced_index.hpp> <boost/multi_index/tag.hpp>)
# The GUI's most used classes; Qt after Boost, whose headers its keyword macros
# (signals, slots, emit) would otherwise reach.
set(ZELNO_PCH_QT ${ZELNO_PCH_NODE}
  <QAbstractButton> <QAction> <QApplication> <QCheckBox> <QClipboard> <QComboBox>
  <QCoreApplication> <QDateTime> <QDialog> <QDialogButtonBox> <QDir> <QFile>
  <QGuiApplication> <QHBoxLayout> <QHeaderView> <QIcon> <QImage> <QLabel> <QLineEdit>
  <QList> <QMenu> <QMessageBox> <QMetaObject> <QObject> <QPushButton> <QRadioButton>
  <QSettings> <QString> <QStringList> <QTableView> <QTextEdit> <QThread> <QTimer>
  <QUrl> <QVBoxLayout> <QWidget>)

# zelno_precompile(<target> <header list variable> [extra headers...])
function(zelno_precompile target list)
  target_precompile_headers(${target} PRIVATE ${${list}} ${ARGN})
endfunction()

if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # A header that ccache hands back was built from files with other modification
  # times than this tree's; clang would refuse it for that alone.
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
endif()
