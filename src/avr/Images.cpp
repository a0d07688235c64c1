#include "Images.h"

bool Images::loadMemory(Memory& memory, const char* name, int capacity, McuFile& loader)
{
    memory.image.setSize(0);
    memory.kind = McuFile::KIND_NONE;
    memory.plain = false;
    memory.spans.clear();
    memory.notes.clear();
    loader.setLimit(capacity);
    const bool loaded = loader.load(memory.file, name, memory.image);
    memory.kind = loader.getKind();
    memory.plain = loader.isPlain();
    memory.spans = loader.getSpans();
    memory.notes = loader.getNotes();
    if (!loaded) {
        memory.image.setSize(0);
        memory.spans.clear();
    }
    return loaded && memory.image.getSize() > 0;
}
