/*
 * Builds a glTF asset in memory as a string, from fields a test sets before it calls Json() or
 * Glb(). Both go through Build(), which writes the JSON text, and Buffer(), which lays out the
 * bytes that text describes. The two share no constants: offsets, counts and indices are literals
 * in Build(), so a change to the layout must be made in both. Nothing is cached, so a call
 * reflects the fields as they are at that moment.
 */
#pragma once
// Writes small glTF files for tests: one triangle, optionally with an embedded picture as its
// base colour, a skin on one bone that an animation lifts by 1 over a second, extra nodes.
// Json() embeds the buffer as a data: URI; Glb() puts it in the binary chunk.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace qmtest {

class GltfWriter {
public:
    void Triangle(engine::Vec3 a, engine::Vec3 b, engine::Vec3 c) { corners_ = {a, b, c}; }

    std::string picture;                       // PNG or JPEG bytes; empty for none
    engine::Vec4 baseColor{1, 1, 1, 1};
    bool skinned = false;
    // Follows the mesh and skin members directly, so it must begin with a comma, as in
    // ,"translation":[0,1,0].
    std::string nodeExtra;                     // appended inside node 0's object
    // The first one is node 1, or node 2 when skinned, because the bone takes 1. The scene does
    // not list them as roots; to be reached they must be made children, for instance through
    // nodeExtra.
    std::string extraNodes;                    // appended after node 0 (",{...}")
    // Added after the chunk is aligned, so it should be a multiple of 4. The buffer's declared
    // byteLength does not include it.
    std::size_t binPadding = 0;                // Glb(): zero bytes after the buffer in its chunk

    std::string Json() const { return Build(true); }
    std::string Glb() const {
        // Without a uri the first buffer refers to the binary chunk. Chunks must end on a 4-byte
        // boundary; the JSON is filled with spaces, which a parser ignores, and the binary with
        // zeros.
        std::string json = Build(false);
        while (json.size() % 4) json += ' ';
        std::string bin = Buffer();
        while (bin.size() % 4) bin += '\0';
        bin.append(binPadding, '\0');
        std::string out;
        Put(out, 0x46546C67);
        Put(out, 2);
        // The 12-byte header, then 8 bytes of length and type before each chunk. With 400 bytes of
        // JSON and 36 of data that is 12 + 8 + 400 + 8 + 36 = 464. The padding must be in place
        // before this is computed.
        Put(out, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
        Put(out, static_cast<std::uint32_t>(json.size()));
        Put(out, 0x4E4F534A);
        out += json;
        Put(out, static_cast<std::uint32_t>(bin.size()));
        Put(out, 0x004E4942);
        out += bin;
        return out;
    }

    static std::string Base64(const std::string& bytes) {
        static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            // The cast to unsigned matters: where char is signed, a byte from 0x80 up would
            // otherwise extend its sign over the higher bits. Three bytes become four digits, with
            // = for missing ones: "M" alone gives "TQ==".
            std::uint32_t v = std::uint8_t(bytes[i]) << 16;
            if (i + 1 < bytes.size()) v |= std::uint8_t(bytes[i + 1]) << 8;
            if (i + 2 < bytes.size()) v |= std::uint8_t(bytes[i + 2]);
            out += digits[(v >> 18) & 63];
            out += digits[(v >> 12) & 63];
            out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
            out += i + 2 < bytes.size() ? digits[v & 63] : '=';
        }
        return out;
    }

private:
    // Copies the bytes in the machine's own order, which is the order glTF wants only on a
    // little-endian machine.
    static void Put(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
    static void PutFloat(std::string& out, float f) { out.append(reinterpret_cast<const char*>(&f), 4); }

    // positions 0..35, joints 36..59, weights 60..107, times 108..115, values 116..139
    std::string Buffer() const {
        std::string b;
        for (const auto& p : corners_) {
            PutFloat(b, p.x);
            PutFloat(b, p.y);
            PutFloat(b, p.z);
        }
        if (skinned) {
            // Four 16-bit joint indices for each of the three corners, all 0: the first entry in
            // the skin's joints, which is node 1.
            b.append(24, '\0');
            for (int i = 0; i < 3; ++i) {
                // The whole weight is on the first joint, so the four weights sum to 1.
                PutFloat(b, 1);
                PutFloat(b, 0);
                PutFloat(b, 0);
                PutFloat(b, 0);
            }
            // Two keys, at 0 s and 1 s, with the translations (0,0,0) and (0,1,0) after them;
            // halfway, the bone is at y = 0.5.
            PutFloat(b, 0);
            PutFloat(b, 1);
            for (float f : {0.f, 0.f, 0.f, 0.f, 1.f, 0.f}) PutFloat(b, f);
        }
        return b;
    }

    std::string Build(bool embed) const {
        const std::string buffer = Buffer();
        std::string uri = embed ? R"(,"uri":"data:application/octet-stream;base64,)" + Base64(buffer) + "\"" : "";
        std::string views = R"({"buffer":0,"byteOffset":0,"byteLength":36})";
        std::string accessors =
            R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"})";
        std::string attributes = R"("POSITION":0)";
        // Accessor n uses buffer view n. Views 1 to 4 start where the one before ends, for example
        // 60 + 48 = 108.
        if (skinned) {
            views += R"(,{"buffer":0,"byteOffset":36,"byteLength":24},{"buffer":0,"byteOffset":60,"byteLength":48},)"
                     R"({"buffer":0,"byteOffset":108,"byteLength":8},{"buffer":0,"byteOffset":116,"byteLength":24})";
            accessors += R"(,{"bufferView":1,"componentType":5123,"count":3,"type":"VEC4"})"
                         R"(,{"bufferView":2,"componentType":5126,"count":3,"type":"VEC4"})"
                         R"(,{"bufferView":3,"componentType":5126,"count":2,"type":"SCALAR"})"
                         R"(,{"bufferView":4,"componentType":5126,"count":2,"type":"VEC3"})";
            attributes += R"(,"JOINTS_0":1,"WEIGHTS_0":2)";
        }
        // The bone is a scene root of its own, not a child of the triangle's node.
        std::string json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0)" +
                           std::string(skinned ? ",1" : "") + R"(]}],)";
        json += R"("nodes":[{"name":"Triangle","mesh":0)" + std::string(skinned ? R"(,"skin":0)" : "") + nodeExtra +
                "}" + (skinned ? R"(,{"name":"Bone"})" : "") + extraNodes + "],";
        json += R"("meshes":[{"primitives":[{"attributes":{)" + attributes + R"(},"material":0}]}],)";
        json += R"("materials":[{"pbrMetallicRoughness":{"baseColorFactor":[)" + Number(baseColor.x) + "," +
                Number(baseColor.y) + "," + Number(baseColor.z) + "," + Number(baseColor.w) + "]" +
                (picture.empty() ? "" : R"(,"baseColorTexture":{"index":0})") + "}}],";
        // Each optional section ends with its own comma, which is valid only because "buffers"
        // always follows last.
        if (!picture.empty())
            json += R"("textures":[{"source":0}],"images":[{"uri":"data:image/png;base64,)" + Base64(picture) + R"("}],)";
        if (skinned)
            json += R"("skins":[{"joints":[1]}],"animations":[{"channels":[{"sampler":0,"target":{"node":1,"path":"translation"}}],)"
                    R"("samplers":[{"input":3,"output":4}]}],)";
        json += R"("bufferViews":[)" + views + "],";
        json += R"("accessors":[)" + accessors + "],";
        json += R"("buffers":[{"byteLength":)" + std::to_string(buffer.size()) + uri + "}]}";
        return json;
    }

    // Nine significant digits bring a float back exactly: 0.1f is written as 0.100000001. The
    // value must be finite, as JSON has no infinity or NaN.
    static std::string Number(float f) {
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", f);
        return text;
    }

    std::vector<engine::Vec3> corners_{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
};

} // namespace qmtest
