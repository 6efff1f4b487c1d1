// Glyph-atlas text. The atlas holds signed-distance fields (0.5 on the outline, rising inside),
// so edges stay crisp at any viewing distance: coverage comes from the field and its rate of
// change on screen. A glyph's own label colour (the vertex colour, which rich-text colour tags
// set) is multiplied by _Color, the palette tint times the text brightness, so brightness and
// warmth reach all text at once. Interface text is drawn over the panels without writing depth.
#pragma property texture _MainTex white
#pragma property color _Color 1 1 1 1
#pragma property float _ZTest 4
#pragma property float _DepthWrite 0
#pragma property float _Cull 0
#pragma queue 3100
#pragma blend alpha

#pragma vertex
out vec2 vUv;
out vec4 vColour;
void main() {
    vUv = qm_UV;
    vColour = qm_Color;
    gl_Position = qm_MatrixMVP * vec4(qm_Position, 1.0);
}

#pragma fragment
in vec2 vUv;
in vec4 vColour;
void main() {
    float field = texture(_MainTex, vUv).r;
    // Half a screen pixel of softening either side of the outline, never a hard step.
    float soft = max(fwidth(field) * 0.7, 1.0 / 255.0);
    float coverage = smoothstep(0.5 - soft, 0.5 + soft, field);
    vec4 colour = vColour * _Color;
    qm_FragColor = vec4(colour.rgb, colour.a * coverage);
}
