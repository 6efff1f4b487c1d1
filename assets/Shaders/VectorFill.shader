// Tessellated vector drawings: triangles in their vertex colours, blended over the background
// by the colours' alpha (fill and stroke opacity).
#pragma blend alpha
#pragma property float _ZTest 0
#pragma property float _DepthWrite 0
#pragma property float _Cull 0

#pragma vertex
out vec4 colour;
void main() {
    colour = qm_Color;
    gl_Position = qm_MatrixMVP * vec4(qm_Position, 1.0);
}

#pragma fragment
in vec4 colour;
void main() {
    qm_FragColor = colour;
}
