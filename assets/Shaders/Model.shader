// Reference models: loaded meshes drawn as lit clay or with their own colours and textures.
// "_Look" picks the look (a variant: each look is its own program): 0 clay (one matte colour,
// _Tint, so the form reads without the distraction of the file's colours), 1 textured
// (_BaseColor times "_MainTex" when "_HasTex", times the vertex colour when "_VertexColors"),
// 2 ghost (the clay light in the tint, faint where a surface faces the viewer and stronger
// towards the silhouette, so the paper shows through the middle of every form), 3 x-ray
// (outlines only: the silhouette and grazing surfaces in the tint, a trace of fill; the
// layer writes no depth in this look, so hidden edges show too). Clay and textured share one
// soft light: a key light from above and in front of the viewer, wrapped round the
// terminator, over a sky/ground hemisphere, so every side stays readable while it is traced.
// "_Section" (n, w) cuts away everything where dot(n, position) > w; the inside then seen
// through the cut (back faces, which the layer stops culling while cut) is filled in
// "_CutColor", so the section reads as a solid face to trace.
// The defaults draw a model fully shown, uncut, without highlight (previews set nothing else).
// Vertex colours arrive linear, as the readers and glTF files give them; the renderer works in
// gamma space like the base colour and textures, so the vertex stage encodes them to sRGB.
#pragma property color _BaseColor 1 1 1 1
#pragma property texture _MainTex white
#pragma property float _HasTex 0
#pragma property float _VertexColors 0
#pragma property float _Look 0
#pragma variant _Look 0 1 2 3
#pragma property color _Tint 1 1 1 1
#pragma property float _Opacity 1
#pragma property float _Brightness 1
#pragma property float _Fade 1
#pragma property float _Highlight 0
#pragma property vector _Section 0 1 0 100000
#pragma property color _CutColor 0.95 0.45 0.2 1
#pragma property vector _ViewOrigin 0 0 0 0
#pragma property float _ZTest 4
#pragma property float _DepthWrite 1
#pragma property float _Cull 2
#pragma queue 2990
#pragma blend alpha

#pragma vertex
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColour;

vec3 LinearToGamma(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, c));
}

void main() {
    vec4 world = qm_ObjectToWorld * vec4(qm_Position, 1.0);
    vWorld = world.xyz;
    // Inverse transpose, so non-uniform scale keeps normals perpendicular.
    vNormal = (transpose(qm_WorldToObject) * vec4(qm_Normal, 0.0)).xyz;
    vUv = qm_UV;
    vColour = vec4(LinearToGamma(qm_Color.rgb), qm_Color.a);
    gl_Position = qm_MatrixVP * world;
}

#pragma fragment
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
in vec4 vColour;

const vec3 WorldUp = vec3(0.0, 1.0, 0.0);
const vec3 SkyLight = vec3(0.37, 0.38, 0.41);
const vec3 GroundLight = vec3(0.25, 0.24, 0.22);
const vec3 KeyLight = vec3(0.57, 0.56, 0.53);
// How far the key light wraps past the terminator (0 = Lambert).
const float Wrap = 0.45;
const float Sheen = 0.06;

vec3 EyePosition() {
    // Off-screen previews name their eye explicitly.
    return _ViewOrigin.w > 0.5 ? _ViewOrigin.xyz : qm_WorldSpaceCameraPos;
}

// Where the key light comes from: above, in front of the viewer and a little to their left,
// so the faces of a box turned towards the viewer differ in shade.
vec3 ToKeyLight(vec3 v) {
    vec3 viewRight = vec3(qm_MatrixV[0][0], qm_MatrixV[1][0], qm_MatrixV[2][0]);
    return normalize(WorldUp + v * 0.7 - viewRight * 0.35);
}

// Diffuse light reaching a surface of normal n seen along v (towards the eye): hemisphere
// ambient plus the wrapped key light.
vec3 Lighting(vec3 n, vec3 v, out float key) {
    vec3 toLight = ToKeyLight(v);
    float wrapped = clamp((dot(n, toLight) + Wrap) / (1.0 + Wrap), 0.0, 1.0);
    key = wrapped;
    vec3 hemisphere = mix(GroundLight, SkyLight, dot(n, WorldUp) * 0.5 + 0.5);
    return hemisphere + KeyLight * wrapped;
}

void main() {
    if (dot(_Section.xyz, vWorld) > _Section.w) discard;
    vec3 toEye = EyePosition() - vWorld;
    vec3 v = length(toEye) > 1e-6 ? normalize(toEye) : -WorldUp;
    vec3 n = length(vNormal) > 1e-6 ? normalize(vNormal) : v;
    float fade = clamp(_Fade, 0.0, 1.0);
    float highlight = clamp(_Highlight, 0.0, 1.0);

    // The inside of a cut model: a flat face in the cut colour, lit only by the hemisphere.
    if (!gl_FrontFacing && _Section.w < 99999.0) {
        vec3 cut = _CutColor.rgb * (0.85 + 0.15 * dot(v, WorldUp)) * _Brightness;
        cut = mix(cut, vec3(1.0), highlight * 0.15);
        qm_FragColor = vec4(clamp(cut, 0.0, 1.0), _CutColor.a * _Opacity * fade);
        return;
    }
    // Back faces (open meshes, inner walls) are lit as the side the viewer sees.
    if (!gl_FrontFacing) n = -n;
    float facing = clamp(dot(n, v), 0.0, 1.0);
    float rim = pow(1.0 - facing, 2.0);

    if (_Look > 2.5) {
        // X-ray: the outline where the surface turns away, in the tint.
        float edge = smoothstep(0.7, 0.98, 1.0 - facing);
        float alpha = (0.12 + 0.88 * edge) * _Tint.a * _Opacity * fade;
        vec3 line = mix(_Tint.rgb * _Brightness, vec3(1.0), highlight * 0.35);
        qm_FragColor = vec4(clamp(line, 0.0, 1.0), alpha);
        return;
    }

    float key;
    vec3 light = Lighting(n, v, key);
    vec4 albedo;
    if (_Look > 0.5 && _Look < 1.5) {
        albedo = _BaseColor;
        if (_HasTex > 0.5) albedo *= texture(_MainTex, vUv);
        if (_VertexColors > 0.5) albedo *= vColour;
    } else {
        albedo = _Tint;
    }
    vec3 colour = albedo.rgb * light;
    // A broad, faint sheen keeps curvature legible on flat-coloured clay.
    vec3 h = normalize(ToKeyLight(v) + v);
    colour += vec3(Sheen) * pow(max(dot(n, h), 0.0), 24.0) * key;
    colour *= _Brightness;
    // Hover and glow: lift towards white, strongest at the silhouette.
    colour = mix(colour, vec3(1.0), highlight * (0.15 + 0.35 * rim));
    float alpha = albedo.a * _Opacity * fade;
    // Ghost: see-through in the middle of each form, denser towards its outline.
    if (_Look > 1.5) alpha *= 0.22 + 0.58 * rim;
    qm_FragColor = vec4(clamp(colour, 0.0, 1.0), alpha);
}
