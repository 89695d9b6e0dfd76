# trofs 0.4.8: the script side of the read-only archive file system.
#
# The commands trofs::mount and trofs::unmount are built into the program; this script
# runs when the package starts and records where the package lives.
namespace eval ::trofs {
    variable version 0.4.8
    if {![info exists library]} {
        variable library [file dirname [info script]]
    }
    namespace export mount unmount
}
