/*
 * Gives the pipeline interface's virtual destructor its one out-of-line definition.
 */
#include "inference/gpu_batch_pipeline.h"

namespace ZorvanNumbers {

GpuBatchPipeline::~GpuBatchPipeline() = default;

}  // namespace ZorvanNumbers
