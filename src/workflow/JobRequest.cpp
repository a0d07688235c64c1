/*
 * Builds the requests for read, fuse and search jobs: the first two take board and controller from
 * the Worker's settings through JobTarget::of, while a search holds just its arguments.
 */
#include "JobRequest.h"

#include "Worker.h"

JobTarget JobTarget::of(Worker& worker)
{
    JobTarget target;
    target.board = worker.config.getPriorityValue("board");
    target.mcu = worker.config.getPriorityValue("mcu");
    target.part = PartFamily::of(target.mcu);
    return target;
}

std::optional<ReadRequest> ReadRequest::make(Worker& worker, const SString& memory)
{
    ReadRequest request;
    // Flash is already the default, so only eeprom sets the memory; any other name returns before
    // the settings are read.
    if (memory == "eeprom")
        request.memory = Memory::eeprom;
    else if (!(memory == "flash"))
        return std::nullopt;
    request.target = JobTarget::of(worker);
    return request;
}

FuseRequest FuseRequest::make(Worker& worker, Operation operation, const SMapStringToMem& bytes)
{
    FuseRequest request;
    request.operation = operation;
    request.target = JobTarget::of(worker);
    request.bytes = bytes;
    return request;
}

SearchRequest SearchRequest::make(const SString& type, const SString& port, const SString& mcu)
{
    SearchRequest request;
    request.type = type;
    request.port = port;
    request.mcu = mcu;
    return request;
}
