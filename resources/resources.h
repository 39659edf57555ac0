#pragma once

// Registers the compiled-in pictures (":/startup.jpg", ":/DataFeed.jpg"). They live in a static library, whose
// resource registration the linker drops unless something refers to it; calling this more than once is harmless.
void registerResources();
