# Prints the entries of an NTX index in key order as the Perl reader sees them: key, a tab, the record number.
use strict;
use warnings;
use XBase::Index;

my $idx = XBase::Index->new($ARGV[0], 'type' => 'char') or die XBase::Index->errstr;
$idx->prepare_select;
binmode STDOUT;
while (my ($key, $rec) = $idx->fetch) {
    print "$key\t$rec\n";
}
