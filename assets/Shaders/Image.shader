// Boards, panel quads, pictures and pointer shapes. Everything is drawn from the properties:
// the picture in one of six looks (turned, mirrored, tinted, faded), or the empty placeholder,
// or the 20 mm size test pattern; a frame band around it; a grid and corner marks over it;
// or, with _Mode 9, a solid rounded rectangle with a border. Lengths are in millimetres of
// the quad, whose outer size is _SizeMM. The defaults draw a plain picture. The look (_Mode) is
// fixed when the program is built, and so is the grid: each look and grid is its own program,
// so a fragment runs only its own look's code (the blur looks fetch about 145 texels). A panel's
// solid shapes differ only in colour, size, corners and border, so those are instanced: all the
// shapes of a panel are one draw.
#pragma property texture _MainTex white
#pragma property float _HasTex 1
#pragma property float _Empty 1
#pragma property float _Fade 1
#pragma property float _Mode 0
#pragma property color _Tint 1 1 1 1
#pragma property float _Opacity 1
#pragma property vector _SizeMM 100 100 0 0
#pragma property float _Mirror 0
#pragma property float _Rotation 0
#pragma property float _Grid 0
#pragma property float _GridSquares 8
#pragma property float _Corners 0
#pragma property color _CornerColor 1 1 1 1
#pragma property float _LineWidth 2
#pragma property float _LineStyle 0
#pragma property float _Detail 3
#pragma property float _Frame 0
#pragma property float _FrameMM 0
#pragma property float _Radius 0
#pragma property float _Border 0
#pragma property color _BorderColor 1 1 1 1
#pragma property float _ZTest 4
#pragma property float _DepthWrite 0
#pragma property float _Cull 2
#pragma variant _Mode 0 1 2 3 4 5 9
#pragma variant _Grid 0 1 2 3 4
#pragma instanced _Tint _Opacity _SizeMM _Radius _Border _BorderColor
#pragma queue 3000
#pragma blend alpha

#pragma vertex
out vec2 vUv;
void main() {
    vUv = qm_UV;
    gl_Position = qm_MatrixMVP * vec4(qm_Position, 1.0);
}

#pragma fragment
in vec2 vUv;

// Straight-alpha "over" inside the shader, so the layers of one board blend once.
vec4 Over(vec4 top, vec4 bottom) {
    float a = top.a + bottom.a * (1.0 - top.a);
    if (a <= 0.0) return vec4(0.0);
    return vec4((top.rgb * top.a + bottom.rgb * bottom.a * (1.0 - top.a)) / a, a);
}

float Luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

// Coverage of a line of half-width h (mm) at distance d (mm), anti-aliased over a pixel.
float LineCoverage(float d, float h, float pixelMM) {
    return clamp((h - d) / max(pixelMM, 1e-4) + 0.5, 0.0, 1.0);
}

// Distance (mm) to the nearest line of a family spaced `step` mm apart, from `origin`.
float GridDistance(float x, float step) {
    float f = x / step;
    return abs(f - floor(f + 0.5)) * step;
}

// Display position on the picture (0..1) to texture coordinates: mirror, then quarter turns
// clockwise.
vec2 PictureUv(vec2 p) {
    if (_Mirror > 0.5) p.x = 1.0 - p.x;
    int turns = int(mod(floor(_Rotation + 0.5), 4.0));
    if (turns == 1) return vec2(1.0 - p.y, p.x);
    if (turns == 2) return vec2(1.0 - p.x, 1.0 - p.y);
    if (turns == 3) return vec2(p.y, 1.0 - p.x);
    return p;
}

// Texture-space step of one texel at mip level lod.
vec2 TexelAt(float lod) { return _MainTex_TexelSize.xy * exp2(lod); }

// 3 × 3 Gaussian of luminance at a mip level: smooth, cheap blur.
float BlurLuma(vec2 uv, float lod, float spread) {
    vec2 s = TexelAt(lod) * spread;
    float sum = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            float w = (x == 0 ? 2.0 : 1.0) * (y == 0 ? 2.0 : 1.0);
            vec4 c = textureLod(_MainTex, uv + vec2(float(x), float(y)) * s, lod);
            // Transparent parts of a picture read as paper white.
            sum += w * mix(1.0, Luma(c.rgb), c.a);
        }
    return sum / 16.0;
}

vec4 BlurColour(vec2 uv, float lod, float spread) {
    vec2 s = TexelAt(lod) * spread;
    vec4 sum = vec4(0.0);
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            float w = (x == 0 ? 2.0 : 1.0) * (y == 0 ? 2.0 : 1.0);
            sum += w * textureLod(_MainTex, uv + vec2(float(x), float(y)) * s, lod);
        }
    return sum / 16.0;
}

// The mip level at which the picture has about as many texels across as the detail step
// asks for: more detail, finer features become lines.
float DetailLod() {
    float wanted = 110.0 * pow(1.55, clamp(_Detail, 0.0, 5.0));
    float have = max(_MainTex_TexelSize.z, _MainTex_TexelSize.w);
    return max(0.0, log2(have / wanted));
}

// Dashes and dots run along the line: the pattern is measured along the line's tangent.
float StyleMask(vec2 gradient, vec2 posMM, float pixelMM) {
    int style = int(_LineStyle + 0.5);
    if (style == 0) return 1.0;
    vec2 g = length(gradient) > 1e-6 ? normalize(gradient) : vec2(0.7071, 0.7071);
    vec2 tangent = vec2(-g.y, g.x);
    float along = dot(posMM, tangent);
    if (style == 1) {
        float f = fract(along / 4.0);
        return smoothstep(0.0, 0.08, f) * (1.0 - smoothstep(0.6, 0.68, f));
    }
    float f = fract(along / 1.8) - 0.5;
    return 1.0 - smoothstep(0.22, 0.34, abs(f));
}

vec4 Look(vec2 pictureUv, vec2 posMM, float pixelMM) {
    int mode = int(_Mode + 0.5);
    vec4 tint = _Tint;
    if (mode == 0) {
        vec4 c = texture(_MainTex, pictureUv);
        return vec4(c.rgb * tint.rgb, c.a * tint.a);
    }
    if (mode == 1) {
        vec4 c = texture(_MainTex, pictureUv);
        return vec4(vec3(Luma(c.rgb)) * tint.rgb, c.a * tint.a);
    }
    float lod = DetailLod();
    float widen = 0.45 * (clamp(_LineWidth, 0.0, 4.0) - 2.0);
    if (mode == 2) {
        // Ink lines: where the picture is darker than its surroundings (a difference of two
        // blurs), thresholded into even strokes rather than shading.
        float l0 = lod + widen;
        float fine = BlurLuma(pictureUv, max(l0, 0.0), 1.0);
        float wide = BlurLuma(pictureUv, max(l0, 0.0) + 1.2, 1.3);
        float ink = wide - fine;
        float threshold = 0.022 + 0.006 * (5.0 - clamp(_Detail, 0.0, 5.0));
        float coverage = smoothstep(threshold, threshold * 1.8, ink);
        coverage *= smoothstep(0.0, 0.6, 1.0 - fine * 0.35); // no strokes in blank white
        vec2 t = TexelAt(max(l0, 0.0));
        vec2 grad = vec2(BlurLuma(pictureUv + vec2(t.x, 0.0), max(l0, 0.0) + 1.2, 1.3) -
                             BlurLuma(pictureUv - vec2(t.x, 0.0), max(l0, 0.0) + 1.2, 1.3),
                         BlurLuma(pictureUv + vec2(0.0, t.y), max(l0, 0.0) + 1.2, 1.3) -
                             BlurLuma(pictureUv - vec2(0.0, t.y), max(l0, 0.0) + 1.2, 1.3));
        coverage *= StyleMask(grad, posMM, pixelMM);
        return vec4(tint.rgb, coverage * tint.a);
    }
    if (mode == 3) {
        // Outlines: where brightness changes fast (Sobel on a blurred picture), both sides of
        // a shape's boundary.
        float l0 = max(lod + widen + 0.5, 0.0);
        vec2 t = TexelAt(l0);
        float tl = BlurLuma(pictureUv + vec2(-t.x, t.y), l0, 0.7);
        float tc = BlurLuma(pictureUv + vec2(0.0, t.y), l0, 0.7);
        float tr = BlurLuma(pictureUv + vec2(t.x, t.y), l0, 0.7);
        float ml = BlurLuma(pictureUv + vec2(-t.x, 0.0), l0, 0.7);
        float mr = BlurLuma(pictureUv + vec2(t.x, 0.0), l0, 0.7);
        float bl = BlurLuma(pictureUv + vec2(-t.x, -t.y), l0, 0.7);
        float bc = BlurLuma(pictureUv + vec2(0.0, -t.y), l0, 0.7);
        float br = BlurLuma(pictureUv + vec2(t.x, -t.y), l0, 0.7);
        vec2 g = vec2((tr + 2.0 * mr + br) - (tl + 2.0 * ml + bl), (tl + 2.0 * tc + tr) - (bl + 2.0 * bc + br));
        float magnitude = length(g);
        float threshold = 0.10 + 0.035 * (5.0 - clamp(_Detail, 0.0, 5.0));
        float coverage = smoothstep(threshold, threshold * 1.7, magnitude);
        coverage *= StyleMask(g, posMM, pixelMM);
        return vec4(tint.rgb, coverage * tint.a);
    }
    if (mode == 4) {
        // Tone steps: 2 to 7 flat values, darkest to lightest.
        float steps = 2.0 + floor(clamp(_Detail, 0.0, 5.0));
        vec4 c = BlurColour(pictureUv, max(lod - 0.5, 0.0), 1.0);
        float l = mix(1.0, Luma(c.rgb), c.a);
        float v = floor(l * steps * 0.999) / (steps - 1.0);
        return vec4(vec3(v) * tint.rgb, tint.a);
    }
    // Squint: the picture blurred to its big shapes and values.
    vec4 c = BlurColour(pictureUv, max(lod, 0.0) + 2.6 - 0.25 * clamp(_Detail, 0.0, 5.0), 1.6);
    return vec4(c.rgb * tint.rgb, c.a * tint.a);
}

vec4 Placeholder(vec2 posMM, vec2 sizeMM, float pixelMM) {
    // A faint sheet with a dashed outline and a cross in the middle: "nothing here yet".
    vec4 colour = vec4(0.80, 0.84, 0.88, 0.22);
    float edge = min(min(posMM.x, sizeMM.x - posMM.x), min(posMM.y, sizeMM.y - posMM.y));
    float along = (posMM.x < 3.0 || posMM.x > sizeMM.x - 3.0) ? posMM.y : posMM.x;
    float dash = step(fract(along / 8.0), 0.6);
    float outline = LineCoverage(abs(edge - 2.0), 0.6, pixelMM) * dash;
    vec2 c = posMM - sizeMM * 0.5;
    float arm = min(sizeMM.x, sizeMM.y) * 0.08;
    float plus = max(LineCoverage(abs(c.x), 0.6, pixelMM) * step(abs(c.y), arm),
                      LineCoverage(abs(c.y), 0.6, pixelMM) * step(abs(c.x), arm));
    return Over(vec4(0.92, 0.95, 1.0, 0.85 * max(outline, plus)), colour);
}

vec4 TestPattern(vec2 posMM) {
    // 20 mm squares from the picture's lower-left corner, for checking real size with a ruler.
    vec2 cell = floor(posMM / 20.0);
    float dark = mod(cell.x + cell.y, 2.0);
    return vec4(mix(vec3(0.95), vec3(0.08), dark), 1.0);
}

vec4 FrameColour(vec2 posMM, vec2 sizeMM, float frameMM, float pixelMM) {
    int style = int(_Frame + 0.5);
    float inner = min(min(posMM.x, sizeMM.x - posMM.x), min(posMM.y, sizeMM.y - posMM.y));
    if (style == 1) return vec4(0.06, 0.06, 0.07, 1.0);
    if (style == 2) {
        // Wood: grain running along each side of the frame, darker towards the picture.
        bool vertical = min(posMM.x, sizeMM.x - posMM.x) < min(posMM.y, sizeMM.y - posMM.y);
        float along = vertical ? posMM.y : posMM.x;
        float across = vertical ? posMM.x : posMM.y;
        float grain = sin(across * 2.3 + sin(along * 0.05) * 3.0) * 0.5 + 0.5;
        grain = mix(grain, sin(across * 7.1 + along * 0.02) * 0.5 + 0.5, 0.3);
        vec3 wood = mix(vec3(0.42, 0.26, 0.14), vec3(0.60, 0.40, 0.22), grain);
        float bevel = smoothstep(frameMM - 1.5, frameMM, inner);
        return vec4(wood * (1.0 - 0.35 * bevel), 1.0);
    }
    // White mat with a thin bevel line next to the picture.
    float bevel = LineCoverage(abs(inner - (frameMM - 0.6)), 0.4, pixelMM);
    return vec4(mix(vec3(0.95, 0.94, 0.90), vec3(0.78, 0.76, 0.72), bevel), 1.0);
}

float GridCoverage(vec2 p, vec2 pictureMM, float pixelMM) {
    int grid = int(_Grid + 0.5);
    vec2 posMM = p * pictureMM;
    if (grid == 1) {
        // 1 cm ruler: a line every 10 mm (bolder every 50 mm) and millimetre ticks along the
        // lower and left edges, all measured from the lower-left corner.
        float h10 = 0.2, h50 = 0.4;
        float lines = max(LineCoverage(GridDistance(posMM.x, 10.0), h10, pixelMM),
                          LineCoverage(GridDistance(posMM.y, 10.0), h10, pixelMM));
        lines = max(lines, max(LineCoverage(GridDistance(posMM.x, 50.0), h50, pixelMM),
                               LineCoverage(GridDistance(posMM.y, 50.0), h50, pixelMM)));
        float tickX = LineCoverage(GridDistance(posMM.x, 1.0), 0.1, pixelMM) *
                      step(posMM.y, mod(floor(posMM.x + 0.5), 5.0) == 0.0 ? 4.0 : 2.5);
        float tickY = LineCoverage(GridDistance(posMM.y, 1.0), 0.1, pixelMM) *
                      step(posMM.x, mod(floor(posMM.y + 0.5), 5.0) == 0.0 ? 4.0 : 2.5);
        return max(lines, max(tickX, tickY));
    }
    float h = 0.3;
    if (grid == 2 || grid == 3) {
        float n = grid == 2 ? 3.0 : 6.0;
        vec2 spacing = pictureMM / n;
        return max(LineCoverage(GridDistance(posMM.x, spacing.x), h, pixelMM),
                   LineCoverage(GridDistance(posMM.y, spacing.y), h, pixelMM));
    }
    if (grid == 4) {
        float cell = pictureMM.x / clamp(floor(_GridSquares + 0.5), 2.0, 24.0);
        return max(LineCoverage(GridDistance(posMM.x, cell), h, pixelMM),
                   LineCoverage(GridDistance(posMM.y, cell), h, pixelMM));
    }
    return 0.0;
}

float CornerCoverage(vec2 posMM, vec2 pictureMM, float pixelMM) {
    // An L at each corner of the picture, its arms along the two edges.
    float arm = clamp(min(pictureMM.x, pictureMM.y) * 0.08, 4.0, 24.0);
    float width = 1.2;
    vec2 d = min(posMM, pictureMM - posMM); // distance to the nearest vertical and horizontal edge
    float alongX = step(d.x, arm) * LineCoverage(d.y, width, pixelMM);
    float alongY = step(d.y, arm) * LineCoverage(d.x, width, pixelMM);
    return max(alongX, alongY);
}

// The quad's own edge over its outermost pixel, where the eye image is drawn with fewer samples
// than its camera asked for (qm_SmoothEdges): without it a board's outline is a staircase.
float EdgeCoverage(vec2 posMM, vec2 sizeMM, float pixelMM) {
    float d = min(min(posMM.x, sizeMM.x - posMM.x), min(posMM.y, sizeMM.y - posMM.y));
    return mix(1.0, clamp(d / max(pixelMM, 1e-4) + 0.5, 0.0, 1.0), qm_SmoothEdges);
}

vec4 Solid(vec2 posMM, vec2 sizeMM, float pixelMM) {
    vec2 halfSize = sizeMM * 0.5;
    float radius = clamp(_Radius, 0.0, min(halfSize.x, halfSize.y));
    vec2 q = abs(posMM - halfSize) - (halfSize - vec2(radius));
    float outside = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius; // < 0 inside
    float shape = clamp(0.5 - outside / max(pixelMM, 1e-4), 0.0, 1.0);
    vec4 fill = vec4(_Tint.rgb, _Tint.a * _Opacity);
    if (_Border > 0.0) {
        float inBorder = clamp(0.5 - (-outside - _Border) / max(pixelMM, 1e-4), 0.0, 1.0);
        fill = Over(vec4(_BorderColor.rgb, _BorderColor.a * inBorder), fill);
    }
    return vec4(fill.rgb, fill.a * shape * _Fade);
}

void main() {
    vec2 sizeMM = max(_SizeMM.xy, vec2(1e-3));
    vec2 posMM = vUv * sizeMM;
    // Millimetres per screen pixel, for anti-aliasing lines of a given real width.
    float pixelMM = max(length(vec2(dFdx(posMM.x), dFdy(posMM.x))), length(vec2(dFdx(posMM.y), dFdy(posMM.y))));
    if (int(_Mode + 0.5) == 9) {
        qm_FragColor = Solid(posMM, sizeMM, pixelMM);
        return;
    }
    float alpha = clamp(_Opacity, 0.0, 1.0) * clamp(_Fade, 0.0, 1.0);
    float frameMM = _Frame > 0.5 ? clamp(_FrameMM, 0.0, min(sizeMM.x, sizeMM.y) * 0.5) : 0.0;
    vec2 pictureMM = max(sizeMM - 2.0 * frameMM, vec2(1e-3));
    vec2 picMM = posMM - vec2(frameMM);
    bool inPicture = all(greaterThanEqual(picMM, vec2(0.0))) && all(lessThanEqual(picMM, pictureMM));
    if (!inPicture) {
        vec4 f = FrameColour(posMM, sizeMM, frameMM, pixelMM);
        qm_FragColor = vec4(f.rgb, f.a * alpha * EdgeCoverage(posMM, sizeMM, pixelMM));
        return;
    }
    vec2 p = picMM / pictureMM;
    vec4 colour;
    if (_HasTex > 0.5)
        colour = Look(PictureUv(p), picMM, pixelMM);
    else if (_Empty > 0.5)
        colour = Placeholder(picMM, pictureMM, pixelMM);
    else
        colour = TestPattern(picMM);
    colour.a *= alpha;

    float grid = GridCoverage(p, pictureMM, pixelMM);
    if (grid > 0.0) {
        int mode = int(_Mode + 0.5);
        bool lineLook = _HasTex > 0.5 && (mode == 2 || mode == 3);
        // Lines stay visible even on a faint layer, in a blue that shows on paper and picture.
        vec3 gridColour = lineLook ? _Tint.rgb : vec3(0.16, 0.62, 0.96);
        float gridAlpha = grid * max(alpha, 0.55 * clamp(_Fade, 0.0, 1.0));
        colour = Over(vec4(gridColour, gridAlpha), colour);
    }
    if (_Corners > 0.5) {
        float corner = CornerCoverage(picMM, pictureMM, pixelMM);
        colour = Over(vec4(_CornerColor.rgb, _CornerColor.a * corner * clamp(_Fade, 0.0, 1.0)), colour);
    }
    colour.a *= EdgeCoverage(posMM, sizeMM, pixelMM);
    qm_FragColor = colour;
}
