// Registering the compiled-in pictures.
#include "resources/resources.h"

#include <QtGlobal>

void registerResources() { Q_INIT_RESOURCE(resources); }
