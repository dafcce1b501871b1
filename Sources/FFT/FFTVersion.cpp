namespace bvk {
const char* fftVersion() { return "0.1.0"; }
}
