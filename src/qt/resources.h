#ifndef ZELNO_QT_RESOURCES_H
#define ZELNO_QT_RESOURCES_H

/** Registers the GUI's compiled-in resources (":/icons/...", ":/animation/...",
 *  ":/fonts/monospace"). They live in a static library, so the program has to ask
 *  for them once before the first use; later calls do nothing more. */
void InitZelnoResources();

#endif // ZELNO_QT_RESOURCES_H
