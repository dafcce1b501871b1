// Framework build marker; keeps the core library non-empty while it grows.
namespace bvk {
const char* frameworkVersion() { return "0.1.0"; }
}
