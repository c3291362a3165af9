// zelno-qt: the node with its desktop windows.
#include <qt/zelno.h>

int main(int argc, char* argv[]) { return GuiMain(argc, argv); }
