// Two textures in one draw: red from the first, green from the second, blue from the
// first texture's size (so its own "_TexelSize" reaches it too).
#pragma property texture _MainTex white
#pragma property texture _SecondTex black
#pragma property float _Cull 0
#pragma property float _ZTest 8
#pragma property float _DepthWrite 0
#pragma blend off

#pragma vertex
out vec2 uv;
void main() {
    uv = qm_UV;
    gl_Position = qm_MatrixMVP * vec4(qm_Position, 1.0);
}

#pragma fragment
in vec2 uv;
void main() {
    float wide = _MainTex_TexelSize.z > 1.5 ? 1.0 : 0.0;
    qm_FragColor = vec4(texture(_MainTex, uv).r, texture(_SecondTex, uv).g, wide, 1.0);
}
