/*
 * Ends each model load at once with an error and no model.
 */
#include "layers/LayerContent.h"

namespace qm {

engine::Routine LayerContent::LoadModel(std::string, ModelLoader::Done done, std::function<bool()>) {
    done(nullptr, "model not found");
    co_return;
}

} // namespace qm
