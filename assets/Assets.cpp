// The resource collection "assets" is linked into this library; nothing else lives here.
