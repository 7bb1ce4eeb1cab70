# stand-in package module
