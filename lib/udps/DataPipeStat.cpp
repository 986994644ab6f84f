/*
 * Keeps the latest statistics block in the pipe's current buffer; opening builds the pipe, inserts
 * it into the list and returns its id.
 */
#include "udps/DataPipeStat.h"

#include <memory>

#include "udps/BufferPipeList.h"
#include "udps/DataPipe.h"

namespace udps {

namespace {

class DataPipeStat final : public DataPipe<statistics_t> {
public:
    DataPipeStat(BufferPipeList& list, const zk_pipe_statistics_params_t& p)
        // No accumulation: ticks never hand a buffer over.
        : DataPipe<statistics_t>(list.pipe_id_pool(),
                                 make_data_allocator(p.allocator_priv, p.allocator_cb, sizeof(statistics_t)), 0) {}

    void put_statistics(const statistics_t* block) override {
        // A block that comes while there is no buffer is dropped; a later one into the same buffer
        // replaces the earlier, nothing is summed.
        if (statistics_t* const buffer = current(); buffer && block) *buffer = *block;
    }
    bool takes_events() const override { return false; }
};

} // namespace

int32_t open_statistics_pipe(BufferPipeList& list, void* params) {
    auto pipe = std::make_shared<DataPipeStat>(list, *static_cast<const zk_pipe_statistics_params_t*>(params));
    // Read before the move below, which leaves `pipe` empty.
    const int32_t id = pipe->id();
    list.insert_pipe(std::move(pipe));
    return id;
}

} // namespace udps
