/*
 * Forwards the layer stack's requests to an image library and a model loader. Both are held by
 * reference, so they must outlive this object.
 */
#pragma once
// The image library as the layer stack's content: layer pictures load with mipmaps and never
// as previews. Main thread.
#include "content/ImageLibrary.h"
#include "layers/LayerContent.h"

namespace qm {

class ImageLibraryContent : public LayerContent {
public:
    ImageLibraryContent(ImageLibrary& images, ModelLoader& models) : images_(images), models_(models) {}

    engine::Routine Load(std::string id, LoadDone done, std::function<bool()> wanted, int page) override {
        return images_.Load(std::move(id), std::move(done), std::move(wanted), true, page, false);
    }
    engine::Routine LoadModel(std::string id, ModelLoader::Done done, std::function<bool()> wanted) override {
        const ImageLibrary::Entry* entry = images_.Find(id);
        // Looked up and copied before id is moved away in the next line. An unknown id or an entry
        // without a path still reaches the loader, with an empty optional.
        std::optional<std::string> path = entry && entry->Path ? entry->Path : std::nullopt;
        return models_.Load(std::move(id), std::move(path), std::move(done), std::move(wanted));
    }
    std::string LabelOf(std::string_view id) const override { return images_.LabelOf(id); }
    void Rescan(bool force) override { images_.Rescan(force); }
    int EntryCount() const override { return static_cast<int>(images_.Entries().size()); }
    // The index must lie between 0 and EntryCount() - 1.
    std::string EntryId(int index) const override { return images_.Entries()[std::size_t(index)]->Id; }
    // Find comes first so that an unknown id gives -1 whatever the library's own IndexOf does with
    // it.
    int IndexOf(std::string_view id) const override { return images_.Find(id) ? images_.IndexOf(id) : -1; }

private:
    ImageLibrary& images_;
    ModelLoader& models_;
};

} // namespace qm
