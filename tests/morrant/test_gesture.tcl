# Mouse gestures on a shown page: a short drag selects (click-1), a stroke up and to the
# right zooms out by a factor from the steps, a stroke down and to the right zooms to
# its rectangle, shift-click toggles, and a selected state is drawn in the selection
# colour ("objecthighlight9").
source [file join [file dirname [info script]] check.tcl]

fsmwidget .f -width 400 -height 300 -borderwidth 0 -highlightthickness 0 -background white
pack .f
update
.f fsm new m
foreach s {IDLE RUN WAIT DONE} { .f load state $s }
.f load connection IDLE RUN
.f load connection RUN WAIT
.f load connection WAIT DONE
.f show
.f fullscreen
update

# Event times far apart, so that no two presses make a double click.
set ::clock 10000
proc gesture {button x0 y0 x1 y1 {mods {}}} {
    incr ::clock 1000
    set state [expr {$mods eq "shift" ? 1 : 0}]
    set held [expr {$state | (128 << $button)}]
    event generate .f <ButtonPress-$button> -x $x0 -y $y0 -time $::clock -state $state
    event generate .f <Motion> -x [expr {($x0 + $x1) / 2}] -y [expr {($y0 + $y1) / 2}] -state $held
    event generate .f <Motion> -x $x1 -y $y1 -state $held
    event generate .f <ButtonRelease-$button> -x $x1 -y $y1 -time [incr ::clock 100] -state $held
    update
}
proc left_edge {name} {
    lassign [.f bbox [list state $name]] x0 y0 x1 y1
    return [list $x0 [expr {($y0 + $y1) / 2}]]
}
proc near {a b} { expr {abs($a - $b) < 0.02 * abs($b)} }

# A 4-pixel drag is a click: RUN is selected.
lassign [left_edge RUN] x y
gesture 1 $x $y [expr {$x + 4}] [expr {$y + 4}]
check click-selects {.f selection} {{state RUN}}
lassign [left_edge WAIT] x y
gesture 1 $x $y $x $y shift
check shift-click-appends {.f selection} {{state RUN} {state WAIT}}
gesture 1 $x $y $x $y shift
check shift-click-toggles {.f selection} {{state RUN}}

# The selected state shows the selection colour inside its box.
if {[auto_execok import] ne ""} {
    .f property selectbycolor9 1
    update
    after 100
    update
    set shot [file join [pwd] morrant_gesture_[pid].png]
    exec import -window [winfo id .f] $shot
    set img [image create photo -file $shot]
    file delete $shot
    set want [.f property objecthighlight9]
    scan $want #%2x%2x%2x r g b
    proc count_colour {img box rgb} {
        lassign $box x0 y0 x1 y1
        set n 0
        for {set yy [expr {max($y0, 0)}]} {$yy <= min($y1, [image height $img] - 1)} {incr yy} {
            for {set xx [expr {max($x0, 0)}]} {$xx <= min($x1, [image width $img] - 1)} {incr xx} {
                if {[$img get $xx $yy] eq $rgb} { incr n }
            }
        }
        return $n
    }
    check selection-colour {expr {[count_colour $img [.f bbox {state RUN}] [list $r $g $b]] > 10}} 1
    check unselected-plain {count_colour $img [.f bbox {state DONE}] [list $r $g $b]} 0
    image delete $img
}

# A click on empty space empties the selection.
gesture 1 2 2 2 2
check click-empties {.f selection_len} 0

# 30 pixels up and to the right of a 400 x 300 window: zoom out by 2^0.5.
set z0 [.f zoom]
gesture 1 200 200 230 170
check stroke-ne {near [.f zoom] [expr {$z0 / sqrt(2)}]} 1

# A stroke to the lower right zooms to its rectangle (a quarter of the window: x4).
set z0 [.f zoom]
gesture 1 100 80 200 155
check stroke-se {near [.f zoom] [expr {$z0 * 4}]} 1

# A stroke down and to the left fits the page again.
.f zoom 2
gesture 1 200 100 150 150
set fitted [.f zoom]
.f zoom 2
.f fullfit
check stroke-sw {.f zoom} $fitted

destroy .f
finish
