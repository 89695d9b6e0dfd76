# Whole documents: saved files that always open again (checked with xmllint), literal
# texts, validation against xmllint --dtdvalid, XInclude against xmllint --xinclude,
# stylesheets against xsltproc, no network at open, entity bombs, and safe saves.
source [file join [file dirname [info script]] lib.tcl]
set dir [scratch]
cd $dir

proc xmllint_ok {args} {
    return [expr {[catch {exec xmllint {*}$args 2>@1} out] == 0}]
}

# Round trip: script texts and names with markup characters come back exactly.
set h [tarnel new]
$h add runnable r1 task
$h runnable r1 add param p {a<b &amp; c}
$h runnable r1 add param q "tabs\tand\nlines ]]> \"'"
$h runnable r1 add action execScript
$h runnable r1 action execScript add command {echo "&lt;" > out}
$h runnable r1 add attr if {$x < 3 && "y" ne 'z'}
$h add usertcl u
$h usertcl u add content {proc f {} { return "<&>" }}
$h add comment " a - b "
$h add runnable "it's <odd>" group
$h save rt.xml
check rt-xmllint [xmllint_ok --noout rt.xml] 1
$h close
set r [tarnel open rt.xml]
check rt-param [$r runnable r1 param p] [list {a<b &amp; c}]
check rt-param-q [$r runnable r1 param q] [list "tabs\tand\nlines ]]> \"'"]
check rt-command [$r runnable r1 action execScript commands] [list {echo "&lt;" > out}]
check rt-attr [$r runnable r1 attr if] {$x < 3 && "y" ne 'z'}
check rt-usertcl [$r usertcl u content] {proc f {} { return "<&>" }}
check rt-odd-name [$r runnable "it's <odd>" type] group
check rt-save-again [$r save rt2.xml] ""
check rt-same [read_file rt2.xml] [read_file rt.xml]
$r close

# Files that do not parse: the parser's text, no handle.
write_file bad.xml "<tarnel><runnable></tarnel>\n"
set before [info commands tarnel_*]
check bad-fails [catch {tarnel open bad.xml} msg] 1
check_match bad-text "*bad.xml:1*mismatch*" $msg
check bad-no-handle [info commands tarnel_*] $before
write_file empty.xml ""
check empty-fails [catch {tarnel open empty.xml} msg] 1

# An entity bomb is refused by the parser's guard.
set ents "<!ENTITY a \"[string repeat a 64]\">\n"
foreach {n p} {b a c b d c e d f e g f h g i h} {
    append ents "<!ENTITY $n \"[string repeat &$p\; 16]\">\n"
}
write_file bomb.xml "<?xml version=\"1.0\"?>\n<!DOCTYPE tarnel \[\n$ents\]>\n<tarnel><runnable\
 name=\"r\" type=\"task\"><parameters><parameter name=\"p\">&i;</parameter></parameters>\
</runnable></tarnel>\n"
check bomb-fails [catch {tarnel open bomb.xml} msg] 1
check_match bomb-text "*entity*" $msg

# A DOCTYPE that names a web address is not fetched (the open is refused), while a local
# external entity still expands and local DTD defaults still apply.
set ::connected 0
set server [socket -server {apply {{chan addr port} {set ::connected 1; close $chan}}} \
    -myaddr 127.0.0.1 0]
set port [lindex [fconfigure $server -sockname] 2]
write_file local.txt "from the local file"
write_file local.dtd "<!ATTLIST runnable sequential CDATA \"yes\">\n"
write_file net.xml "<?xml version=\"1.0\"?>
<!DOCTYPE tarnel SYSTEM \"http://127.0.0.1:$port/x.dtd\" \[
  <!ENTITY local SYSTEM \"local.txt\">
\]>
<tarnel version=\"1.0\"><runnable name=\"r\" type=\"task\"><parameters><parameter\
 name=\"p\">&local;</parameter></parameters></runnable></tarnel>
"
check_match net-dtd-refused "1Refused to read 'http://127.0.0.1:$port/x.dtd'*" [catch {tarnel open net.xml} msg][set msg]
update; after 200; update
check no-connection $::connected 0
write_file local.xml "<?xml version=\"1.0\"?>
<!DOCTYPE tarnel \[
  <!ENTITY local SYSTEM \"local.txt\">
\]>
<tarnel version=\"1.0\"><runnable name=\"r\" type=\"task\"><parameters><parameter\
 name=\"p\">&local;</parameter></parameters></runnable></tarnel>
"
set n [tarnel open local.xml]
check local-entity [$n runnable r param p] [list "from the local file"]
$n close
write_file localdtd.xml "<?xml version=\"1.0\"?>
<!DOCTYPE tarnel SYSTEM \"local.dtd\">
<tarnel version=\"1.0\"><runnable name=\"g\" type=\"group\"/></tarnel>
"
set n [tarnel open localdtd.xml]
check local-dtd-default [$n runnable g attr sequential] yes
$n close
close $server

# validate agrees with xmllint --dtdvalid both ways.
write_file run.dtd {<!ELEMENT tarnel (runnable*)>
<!ATTLIST tarnel version CDATA #REQUIRED>
<!ELEMENT runnable EMPTY>
<!ATTLIST runnable name CDATA #REQUIRED type (group|task|base) #REQUIRED>
}
write_file good.xml "<?xml version=\"1.0\"?>\n<tarnel version=\"1.0\"><runnable name=\"a\" type=\"task\"/></tarnel>\n"
write_file invalid.xml "<?xml version=\"1.0\"?>\n<tarnel version=\"1.0\"><runnable name=\"a\" type=\"job\"/></tarnel>\n"
foreach {file valid} {good.xml 1 invalid.xml 0} {
    check xmllint-$file [xmllint_ok --noout --dtdvalid run.dtd $file] $valid
    set v [tarnel open $file]
    set rc [catch {$v validate run.dtd} msg]
    check validate-$file [expr {!$rc}] $valid
    if {$rc} {
        check validate-msg-$file $msg \
            "Run Manager configuration file '$file' does not validate against 'run.dtd'"
    }
    check_error validate-no-dtd-$file [list $v validate nosuch.dtd] \
        "Could not parse DTD file 'nosuch.dtd'"
    $v close
}

# expand: only with the XInclude namespace declared on the root; the runnables then match
# what xmllint --xinclude gives; the index is rebuilt and the dirty flag untouched.
write_file part.xml "<?xml version=\"1.0\"?>\n<runnable name=\"inc\" type=\"task\"/>\n"
write_file main.xml "<?xml version=\"1.0\"?>
<tarnel version=\"1.0\" xmlns:xi=\"http://www.w3.org/2003/XInclude\">
  <runnable name=\"r0\" type=\"group\"/>
  <xi:include href=\"part.xml\"/>
</tarnel>
"
set e [tarnel open main.xml]
check before-expand [$e runnables] r0
check expand-result [$e expand] ""
set want {}
foreach line [split [exec xmllint --xinclude --xpath {//runnable/@name} main.xml] \n] {
    if {[regexp {name="([^"]*)"} $line -> nm]} { lappend want $nm }
}
check expand-like-xmllint [$e runnables] $want
check expand-index [$e runnable inc type] task
check expand-clean [$e dirty] 0
$e close
write_file plain.xml "<?xml version=\"1.0\"?>
<tarnel version=\"1.0\" xmlns:xi=\"http://www.w3.org/2001/XInclude\">
  <xi:include href=\"part.xml\"/>
</tarnel>
"
set e [tarnel open plain.xml]
set t [$e text]
check expand-no-ns [$e expand] ""
check expand-no-ns-same [$e text] $t
$e close
write_file broken.xml "<?xml version=\"1.0\"?>
<tarnel version=\"1.0\" xmlns:xi=\"http://www.w3.org/2003/XInclude\">
  <xi:include href=\"nosuch-part.xml\"/>
</tarnel>
"
set e [tarnel open broken.xml]
check_error expand-fails [list $e expand] "XInclude processing failed"
$e close

# Stylesheets: text and save through libxslt give what xsltproc gives.
write_file style.xsl {<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text"/>
  <xsl:template match="/">
    <xsl:for-each select="//runnable">name=<xsl:value-of select="@name"/>;</xsl:for-each>
  </xsl:template>
</xsl:stylesheet>
}
set s [tarnel open good.xml]
check text-style [$s text style.xsl] [exec -keepnewline xsltproc style.xsl good.xml]
check text-plain [$s text] [exec -keepnewline xmllint --format good.xml]
$s save styled.txt style.xsl
check save-style [read_file styled.txt] [exec -keepnewline xsltproc style.xsl good.xml]
check save-style-file [$s file] styled.txt
check_error text-bad-style [list $s text nosuch.xsl] "Could not dump XML data to memory"
$s close

# Saving: the file is replaced whole, its permissions kept; a failed write leaves the old
# file and no stray temporary.
set s [tarnel open good.xml]
$s save kept.xml
file attributes kept.xml -permissions 0640
set old [read_file kept.xml]
$s add runnable more task
$s save
check save-default-name [$s file] kept.xml
check perms-kept [file attributes kept.xml -permissions] 00640
check_match save-new-content "*more*" [read_file kept.xml]
set old [read_file kept.xml]
$s add runnable evenmore task
check_error save-bad-style [list $s save kept.xml nosuch.xsl] "Cannot write database file."
check old-file-whole [read_file kept.xml] $old
check still-dirty [$s dirty] 1
check no-stray [lsort [glob -nocomplain kept.xml*]] kept.xml
check_error save-no-dir [list $s save [file join nosuchdir x.xml]] "Cannot write database file."
check save-name-taken [$s file] [file join nosuchdir x.xml]
file link -symbolic link.xml kept.xml
$s save link.xml
check link-kept [file type link.xml] link
check_match link-target-written "*evenmore*" [read_file kept.xml]
# A named pipe is written into, not replaced by a plain file: the reader gets the database.
exec mkfifo pipe.xml
set reader [open pipe.xml {RDONLY NONBLOCK}]
$s save pipe.xml
check fifo-kept [file type pipe.xml] fifo
check_match fifo-reader-got-it "*evenmore*</tarnel>*" [read $reader]
close $reader
check fifo-no-stray [lsort [glob -nocomplain pipe.xml*]] pipe.xml
$s close

finish
