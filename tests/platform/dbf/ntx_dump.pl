# Prints the entries of NTX indexes in key order as the Perl reader sees them: key, a tab, the record number.
# Given several files, each file's entries follow a line "#" + its name.
use strict;
use warnings;
use XBase::Index;

binmode STDOUT;
for my $file (@ARGV) {
    print "#$file\n" if @ARGV > 1;
    my $idx = XBase::Index->new($file, 'type' => 'char') or die XBase::Index->errstr;
    $idx->prepare_select;
    while (my ($key, $rec) = $idx->fetch) {
        print "$key\t$rec\n";
    }
}
