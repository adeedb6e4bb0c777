main()
{
    level.woken = 0;
    sleepers = [];
    for (i = 0; i < 1000; i++)
    {
        s = spawnstruct();
        s thread sleeper();
        sleepers[i] = s;
    }
    for (i = 0; i < 1000; i++)
        sleepers[i] notify("wake", i);
    waittillframeend;
    return level.woken;
}

sleeper()
{
    self waittill("wake", n);
    level.woken += n;
}
