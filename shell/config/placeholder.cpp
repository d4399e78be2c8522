namespace tw::config { int placeholder() { return 0; } }
