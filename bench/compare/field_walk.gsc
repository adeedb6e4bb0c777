main()
{
    head = undefined;
    for (i = 0; i < 1000; i++)
    {
        node = spawnstruct();
        node.value = i;
        node.next = head;
        head = node;
    }
    total = 0;
    for (round = 0; round < 100; round++)
    {
        for (node = head; isdefined(node); node = node.next)
            total += node.value;
    }
    return total;
}
