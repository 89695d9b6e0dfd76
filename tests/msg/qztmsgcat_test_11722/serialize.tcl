source ../../src/msg/qztmsgcat.tcl
