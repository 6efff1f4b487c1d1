// The camera's post pass: the eye image holds colour premultiplied by coverage (blending
// keeps alpha as coverage); the compositor blends straight colour over passthrough, so
// divide it back out. Alpha 0 stays transparent black.
// Given the eye's samples themselves (QM_SAMPLES), this pass is also the resolve: it averages
// the premultiplied samples of its pixel, as a resolve does, and divides the average, so a
// multisampled eye costs one full-screen pass instead of a resolve and a pass.
#pragma blend off
#pragma property texture _MainTex black
#pragma multisample _MainTex
#pragma property float _ZTest 0
#pragma property float _DepthWrite 0
#pragma property float _Cull 0

#pragma vertex
out vec2 uv;
void main() {
    uv = qm_UV;
    gl_Position = qm_MatrixMVP * vec4(qm_Position, 1.0);
}

#pragma fragment
in vec2 uv;
void main() {
#ifdef QM_SAMPLES
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 c = vec4(0.0);
    for (int i = 0; i < QM_SAMPLES; ++i) c += texelFetch(_MainTex, p, i);
    c *= 1.0 / float(QM_SAMPLES);
#else
    vec4 c = texture(_MainTex, uv);
#endif
    qm_FragColor = c.a > 0.0 ? vec4(min(c.rgb / c.a, vec3(1.0)), c.a) : vec4(0.0);
}
