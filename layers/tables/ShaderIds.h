/*
 * Turns property names into integer ids held in static members, so code that writes a property
 * passes an int and each name is spelled in one place. The ids are filled by PropertyToId calls
 * when the variables are initialised, and because they are inline, one copy serves every source
 * file that includes the header. There is no other state and no order of calls to keep.
 */
#pragma once
// The shader property identifiers the application writes, resolved once.
#include "engine/scene/Shader.h"

namespace qm {

struct ShaderIds {
    // Unlike its neighbours this is a value, not an id. Passed by mistake where an id is expected,
    // it would convert silently to the int 9.
    static constexpr float SolidMode = 9.0f;
    static inline const int MainTex = engine::Shader::PropertyToId("_MainTex");
    static inline const int HasTex = engine::Shader::PropertyToId("_HasTex");
    static inline const int Empty = engine::Shader::PropertyToId("_Empty");
    static inline const int Fade = engine::Shader::PropertyToId("_Fade");
    static inline const int Mode = engine::Shader::PropertyToId("_Mode");
    static inline const int Tint = engine::Shader::PropertyToId("_Tint");
    static inline const int Opacity = engine::Shader::PropertyToId("_Opacity");
    static inline const int SizeMM = engine::Shader::PropertyToId("_SizeMM");
    static inline const int Mirror = engine::Shader::PropertyToId("_Mirror");
    static inline const int Rotation = engine::Shader::PropertyToId("_Rotation");
    static inline const int Grid = engine::Shader::PropertyToId("_Grid");
    static inline const int GridSquares = engine::Shader::PropertyToId("_GridSquares");
    static inline const int Corners = engine::Shader::PropertyToId("_Corners");
    static inline const int CornerColor = engine::Shader::PropertyToId("_CornerColor");
    static inline const int LineWidth = engine::Shader::PropertyToId("_LineWidth");
    static inline const int LineStyle = engine::Shader::PropertyToId("_LineStyle");
    static inline const int Detail = engine::Shader::PropertyToId("_Detail");
    static inline const int Frame = engine::Shader::PropertyToId("_Frame");
    static inline const int FrameMM = engine::Shader::PropertyToId("_FrameMM");
    static inline const int Radius = engine::Shader::PropertyToId("_Radius");
    static inline const int Border = engine::Shader::PropertyToId("_Border");
    static inline const int BorderColor = engine::Shader::PropertyToId("_BorderColor");
    static inline const int ZTest = engine::Shader::PropertyToId("_ZTest");
    // The member name differs from the property here: this id belongs to "_Color", while BaseColor
    // below belongs to "_BaseColor". Search for the string, not the member, when matching against
    // a shader.
    static inline const int TextColor = engine::Shader::PropertyToId("_Color");
    static inline const int BaseColor = engine::Shader::PropertyToId("_BaseColor");
    static inline const int Look = engine::Shader::PropertyToId("_Look");
    static inline const int Brightness = engine::Shader::PropertyToId("_Brightness");
    static inline const int Section = engine::Shader::PropertyToId("_Section");
    static inline const int CutColor = engine::Shader::PropertyToId("_CutColor");
    static inline const int Highlight = engine::Shader::PropertyToId("_Highlight");
    static inline const int DepthWrite = engine::Shader::PropertyToId("_DepthWrite");
    static inline const int VertexColors = engine::Shader::PropertyToId("_VertexColors");
    static inline const int ViewOrigin = engine::Shader::PropertyToId("_ViewOrigin");
};

} // namespace qm
