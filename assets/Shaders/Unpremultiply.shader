// The camera's post pass: the eye image holds colour premultiplied by coverage (blending
// keeps alpha as coverage); the compositor blends straight colour over passthrough, so
// divide it back out. Alpha 0 stays transparent black.
#pragma blend off
#pragma property texture _MainTex black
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
    vec4 c = texture(_MainTex, uv);
    qm_FragColor = c.a > 0.0 ? vec4(min(c.rgb / c.a, vec3(1.0)), c.a) : vec4(0.0);
}
